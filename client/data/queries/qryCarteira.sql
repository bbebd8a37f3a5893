select
  c.numero, c.nome, c.cpf, c.datanasc, c.enderes, c.bairro, c.vendedor codvendedor,
  c.cep, c.fone1, c.fone2, c.cidade, c.uf, c.classe, c.manequin,
  c.sapato, c.e_mail, c.favorito, c.palavras_chave, c.instagram,
  cadven.nome vendedor,
  x.ultimo_crm,
  r.total,
  r.tickets,
  r.ultima_compra
from
  cadcli c
  left join(
     select
        cn.clie,
        sum(cn.valo) total,
        count(cn.nota) tickets,
        max(cn.data) ultima_compra
     from
        cadnot cn
     where
        cn.data >= (select date 'Now' - 365 from rdb$database)
     group by
        1
    )r on r.clie = c.numero
   left join(
     select crm.cliente, max(crm.data_hora) as ultimo_crm from crm group by 1
   ) x on c.numero = x.cliente
  inner join cadven on c.vendedor = cadven.numero
where
    (c.classe <> '9') and (c.vendedor is not null) and c.vendedor like :vendedor
order by
  c.vendedor, r.total desc