select
   crm.*,
   case crm.tipo
   when 'W' then 'Whatsapp'
   when 'M' then 'Mensagem'
   when 'L' then 'Ligação'
   when 'I' then 'Instagram'
   end as "_tipo",
   case crm.realizado
   when 'S' then 'Sim'
   when 'N' then 'Não'
   end as "_realizado",
   case crm.descartado
   when 'S' then 'Sim'
   when 'N' then 'Não'
   end as "_descartado",
   cadcli.nome,
   cadcli.fone1,
   cadcli.fone2,
   cadcli.cidade,
   cadven.nome as "_vendedor"
from
    crm
    inner join cadcli on crm.cliente = cadcli.numero
    inner join cadven on crm.vendedor = cadven.numero
where
    crm.vendedor like :vend
    and
    crm.data_hora between :ini and :fim
order by
    cadven.nome, crm.data_hora desc