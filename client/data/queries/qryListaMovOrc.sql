SELECT
    m.*,u.nome,
    case m.tipo
     when 1 then 'Pedido Pago'
     when 2 then 'Pedido Separado'
     when 3 then 'Pedido Faturado'
     when 4 then 'Pedido Enviado'
     when 5 then 'Pedido Finalizado'
    end as Status_
FROM
    qz_movorc m
    inner join cadorc o on m.loja = o.loja and m.codigo_orcamento = o.id,
    qz_usuarios u
WHERE
    U.idusuario = m.idusuario and
    o.qz_status like :status and o.vend like :vend
ORDER by
    m.codigo_orcamento,m.data_hora desc